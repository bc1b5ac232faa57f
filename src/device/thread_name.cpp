#include "thread_name.h"

#include "name_query.h"
#include "transfer.h"

QString ThreadName::name()
{
    emit startSignal();
    std::unique_ptr<SerialLine> line = makeLine();
    NameResult result;
    try {
        line->open(com_port);
        result = queryName(Link{*line, clock(), stopFlag()});
    } catch (const LineError &error) {
        traceLine(QStringLiteral("Error in ThreadName: ") + QString::fromUtf8(error.what()));
    }
    journalName(journal, com_port, result.finishCode, result.name);
    emit finishSignal(result.finishCode);
    line->close();
    return result.name;
}
