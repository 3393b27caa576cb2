#pragma once
// Shell processes that go on after whoever started them has let go: a
// background run that the chat no longer follows, the run of a Telegram
// bridge that was shut down. Deleting a QProcess kills its process, so the
// handle is kept here until the process ends by itself, and deleted then.
#include <QtGlobal>

#include <memory>

class QProcess;

// Takes `process` over; one that is not running any more is deleted at once.
void detach_process(std::unique_ptr<QProcess> process);

// How many detached handles are still kept (their processes have not been
// seen to end yet).
qsizetype detached_process_count();
