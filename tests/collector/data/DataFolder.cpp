/*
 * Points XDG_DATA_HOME at a temporary folder and puts the earlier state back at the end, telling
 * an empty variable from an unset one.
 */
#include "tests/collector/data/DataFolder.h"

#include <QtGlobal>

namespace tallyra::testing {

DataFolder::DataFolder()
    : m_previous(qgetenv("XDG_DATA_HOME"))
    , m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
}

DataFolder::~DataFolder() {
    if (m_hadPrevious)
        qputenv("XDG_DATA_HOME", m_previous);
    else
        qunsetenv("XDG_DATA_HOME");
}

} // namespace tallyra::testing
