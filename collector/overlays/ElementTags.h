#pragma once

#include <QString>

class QObject;

namespace tallyra::collector {

// Every element of the screens can carry a free integer tag and a free text tag, kept as
// dynamic properties so that any QObject (labels, shapes, layouts) has them without a common
// base class. One tap handler serving several rows reads the row's text tag to know which
// row was tapped. An element that never had a tag set answers 0 / an empty text.
int Tag(const QObject* element);
void setTag(QObject* element, int tag);
QString TagString(const QObject* element);
void setTagString(QObject* element, const QString& tag);

} // namespace tallyra::collector
