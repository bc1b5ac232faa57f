/*
 * Keeps labels oldest first and refuses one that already waits.
 */
#include "station/label_queue.h"

bool LabelQueue::add(const QString &label)
{
    if (labels_.contains(label))
        return false;
    labels_ << label;
    return true;
}

QString LabelQueue::takeFirst()
{
    // QStringList::takeFirst needs a non-empty list, hence the check.
    return labels_.isEmpty() ? QString() : labels_.takeFirst();
}

void LabelQueue::prepend(const QString &label)
{
    if (!labels_.contains(label))
        labels_.prepend(label);
}

bool LabelQueue::remove(int position)
{
    if (position < 0 || position >= labels_.size())
        return false;
    labels_.removeAt(position);
    return true;
}
