/*
 * Keeps both tags as dynamic properties on the element itself, so each getter finds what its
 * setter stored under the same key; a null element reads as 0 or empty text and ignores writes.
 */
#include "collector/overlays/ElementTags.h"

#include <QObject>
#include <QVariant>

namespace tallyra::collector {

namespace {
constexpr const char* kTag = "Tag";
constexpr const char* kTagString = "TagString";
} // namespace

int Tag(const QObject* element) {
    return element ? element->property(kTag).toInt() : 0;
}

void setTag(QObject* element, int tag) {
    if (element)
        element->setProperty(kTag, tag);
}

QString TagString(const QObject* element) {
    return element ? element->property(kTagString).toString() : QString();
}

void setTagString(QObject* element, const QString& tag) {
    if (element)
        element->setProperty(kTagString, tag);
}

} // namespace tallyra::collector
