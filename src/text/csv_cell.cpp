#include "text/csv_cell.h"

#include "text/escaped_text.h"

namespace {

// A spreadsheet runs a cell that starts with one of these as a formula; the names in a report come
// from adapters, the server, the system and the scanner.
const QString kFormulaStarts = QStringLiteral("=+-@\t\r");

// Some readers drop leading control characters before they look for a formula.
bool startsFormula(const QString &field)
{
    for (const QChar character : field) {
        if (kFormulaStarts.contains(character))
            return true;
        if (!isControl(character))
            return false;
    }
    return false;
}

}  // namespace

QString csvCell(const QString &field)
{
    QString cell = escapedControls(field, Tabs::Escaped);
    if (startsFormula(field))
        cell.prepend(QLatin1Char('\''));
    else if (!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('"')))
        return cell;
    cell.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}
