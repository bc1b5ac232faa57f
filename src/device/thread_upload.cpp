#include "thread_upload.h"

void ThreadUpload::run()
{
    transfer(kUploadRules, QStringLiteral("Error in ThreadUpload: "), true);
}
