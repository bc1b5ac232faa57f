/*
 * Runs one upload, with the signature check and the summary trace on.
 */
#include "device/thread_upload.h"

void ThreadUpload::run()
{
    transfer(kUploadRules, QStringLiteral("upload"), QStringLiteral("Error in ThreadUpload: "), true);
}
