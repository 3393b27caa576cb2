#pragma once
// Shared pieces of the server-client tests: pointing the client at a local
// server, and running a request to its end.
#include "api/api_client.h"
#include "api/api_environment.h"

#include <QCoroTask>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <functional>

// Points the client at `base_url` with otherwise default settings, on a
// fresh shared client; restores the defaults when it ends.
class ScopedApiEnvironment
{
public:
    explicit ScopedApiEnvironment(const QString& base_url, std::function<void(Config&)> adjust = {})
    {
        ApiEnvironment& environment = ApiEnvironment::current();
        environment = ApiEnvironment::defaults();
        environment.build_settings = [base_url, adjust] {
            Config config;
            config.api_base_url = base_url;
            if (adjust) {
                adjust(config);
            }
            return config;
        };
        ApiClient::instance().reset_async_client();
    }
    ~ScopedApiEnvironment()
    {
        ApiEnvironment::current() = ApiEnvironment::defaults();
        ApiClient::instance().reset_async_client();
    }
};

namespace detail {

// QCoro::waitFor never returns when the task throws, so tests settle tasks
// through this wrapper, which keeps the error for rethrowing.
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error,
                         bool* done, QEventLoop* loop)
{
    try {
        result->emplace(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<void> settleVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done,
                                   QEventLoop* loop)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

} // namespace detail

inline void run(QCoro::Task<void> task)
{
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto settling = detail::settleVoid(std::move(task), &error, &done, &loop);
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

// Runs the task to its end in a nested event loop; rethrows its error.
template <typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto settling = detail::settle(std::move(task), &result, &error, &done, &loop);
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

// Runs the task and returns the error it raised; fails the test when it
// raised nothing or something else.
template <typename Error, typename T>
std::optional<Error> runExpecting(QCoro::Task<T> task)
{
    try {
        run(std::move(task));
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "raised another error: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "raised nothing";
    return std::nullopt;
}

inline QCoro::Task<ApiReply> postTo(const QString& url, std::optional<Json> body = Json::object(),
                                    std::optional<TimeoutSet> timeout = std::nullopt,
                                    HeaderList headers = {})
{
    RequestOptions options;
    options.json = std::move(body);
    options.timeout = timeout;
    options.headers = std::move(headers);
    return ApiClient::instance().request("POST", url, std::move(options));
}
