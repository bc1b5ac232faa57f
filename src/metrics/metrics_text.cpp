#include "metrics/metrics_text.h"

#include <QLocale>
#include <iterator>
#include <utility>

namespace {

void describe(QByteArray &text, const char *name, const char *type, const char *help)
{
    text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

QByteArray number(double value)
{
    // The shortest digits that read back as the same double; the default six would turn
    // 1700000000.5 into 1.7e+09.
    return QString::number(value, 'g', QLocale::FloatingPointShortest).toLatin1();
}

// A label's value as the format quotes it: backslash, double quote and line feed escaped.
QString metricLabelValue(const QString &value)
{
    QString quoted = value;
    // Backslashes go first: done later, this would double the ones that the next two replacements
    // add.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    quoted.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return quoted;
}

}  // namespace

QByteArray metricsText(const LineFigures &figures)
{
    QByteArray text;
    describe(text, "quelvar_units_total", "counter", "Attempts at units finished, by adapter type, firmware and result.");
    for (auto kind = figures.unitsFinished.cbegin(); kind != figures.unitsFinished.cend(); ++kind) {
        text += QStringLiteral("quelvar_units_total{type=\"%1\",firmware=\"%2\",result=\"%3\"} ")
                    .arg(metricLabelValue(kind.key().type), metricLabelValue(kind.key().firmware),
                         metricLabelValue(kind.key().result))
                    .toUtf8()
                + QByteArray::number(kind.value()) + '\n';
    }
    describe(text, "quelvar_attempt_duration_seconds", "histogram",
             "Attempts at units, from plug-in (or a retry) to their verdict.");
    qint64 cumulative = 0;
    for (std::size_t bucket = 0; bucket < std::size(kAttemptDurationBuckets); ++bucket) {
        cumulative += figures.attemptDurations.value(qsizetype(bucket));
        text += "quelvar_attempt_duration_seconds_bucket{le=\"" + number(kAttemptDurationBuckets[bucket]) + "\"} "
                + QByteArray::number(cumulative) + '\n';
    }
    text += "quelvar_attempt_duration_seconds_bucket{le=\"+Inf\"} " + QByteArray::number(figures.attempts) + '\n';
    text += "quelvar_attempt_duration_seconds_sum " + number(figures.attemptSecondsSum) + '\n';
    text += "quelvar_attempt_duration_seconds_count " + QByteArray::number(figures.attempts) + '\n';
    describe(text, "quelvar_shift_units", "gauge",
             "Units of the current shift by where their last attempt stands.");
    const std::pair<const char *, int> states[] = {{"passed", figures.shift.passed},
                                                    {"failed", figures.shift.failed},
                                                    {"stopped", figures.shift.stopped},
                                                    {"in_progress", figures.shift.inProgress}};
    for (const auto &[state, units] : states)
        text += QByteArray("quelvar_shift_units{state=\"") + state + "\"} " + QByteArray::number(units) + '\n';
    if (figures.shift.firstPassYield) {
        describe(text, "quelvar_shift_first_pass_yield", "gauge",
                 "Of the current shift's units with a finished attempt, those whose first one passed.");
        text += "quelvar_shift_first_pass_yield " + number(*figures.shift.firstPassYield) + '\n';
    }
    if (figures.shift.finalYield) {
        describe(text, "quelvar_shift_final_yield", "gauge",
                 "Of the current shift's units with a finished attempt, those whose last one passed.");
        text += "quelvar_shift_final_yield " + number(*figures.shift.finalYield) + '\n';
    }
    describe(text, "quelvar_units_running", "gauge", "Units being written or verified now.");
    text += "quelvar_units_running " + QByteArray::number(figures.running) + '\n';
    describe(text, "quelvar_units_waiting", "gauge", "Units plugged in and not yet served.");
    text += "quelvar_units_waiting " + QByteArray::number(figures.waiting) + '\n';
    if (figures.recordsPending) {
        describe(text, "quelvar_records_pending", "gauge", "Unit records kept here until the database takes them.");
        text += "quelvar_records_pending " + QByteArray::number(*figures.recordsPending) + '\n';
    }
    if (figures.lastFinished) {
        describe(text, "quelvar_last_unit_finished_timestamp_seconds", "gauge",
                 "When the last unit finished, in seconds since the epoch.");
        text += "quelvar_last_unit_finished_timestamp_seconds " + number(*figures.lastFinished) + '\n';
    }
    describe(text, "quelvar_build_info", "gauge", "The program's version; always 1.");
    text += QStringLiteral("quelvar_build_info{version=\"%1\"} 1\n").arg(metricLabelValue(figures.version)).toUtf8();
    return text;
}
