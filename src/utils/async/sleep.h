#pragma once
// A pause that a cancel token can cut short.
#include "utils/async/cancel_token.h"

#include <QCoroTask>

#include <chrono>

// Completes after `duration`, or throws CancelledError as soon as `token` is
// cancelled. Unlike racing QCoro::sleepFor against the token, a cancelled
// pause ends too, so nothing of it stays suspended (a poll loop told to
// stop at shutdown finishes instead of keeping its timer's frame forever).
//
//     co_await sleepFor(5s, token);
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancelToken token);
