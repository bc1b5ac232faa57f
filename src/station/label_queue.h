#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The labels scanned before an adapter was there to take them, in the order they came: each one
// waits once, and the next adapter plugged in takes the oldest.
class LabelQueue {
public:
    const QStringList &labels() const { return labels_; }
    bool contains(const QString &label) const { return labels_.contains(label); }
    // False when the label waits already.
    bool add(const QString &label);
    // The oldest label, taken out; none when none waits.
    std::optional<QString> take();
    // A label taken by an adapter that went before its run: it is the next one given.
    void giveBack(const QString &label);
    // False when there is no label at `position`.
    bool remove(int position);

private:
    QStringList labels_;
};
