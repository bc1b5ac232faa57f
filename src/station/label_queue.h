#pragma once

#include <QString>
#include <QStringList>

// The labels scanned before an adapter was there to take them, in the order they came: each one
// waits once, and the next adapter plugged in takes the oldest.
class LabelQueue {
public:
    const QStringList &labels() const { return labels_; }
    bool isEmpty() const { return labels_.isEmpty(); }
    bool contains(const QString &label) const { return labels_.contains(label); }
    // False when the label waits already.
    bool add(const QString &label);
    // The oldest label, taken out; empty when none waits.
    QString takeFirst();
    // A label taken by an adapter that went before its run: it is the next one given.
    void prepend(const QString &label);
    // False when there is no label at `position`.
    bool remove(int position);

private:
    QStringList labels_;
};
