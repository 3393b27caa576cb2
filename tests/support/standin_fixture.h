#pragma once
// A test fixture with a stand-in server on a random loopback port and a
// plain HTTP client for it; signIn() gives the client a session cookie.
#include "standin/standin_server.h"
#include "support/standin_client.h"

#include <gtest/gtest.h>

#include <memory>

class StandinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(server.listen(), 0);
        client = std::make_unique<StandinClient>(server.baseUrl());
    }

    // Signs the client in as `email`; returns the session id.
    QString signIn(const QString& email = QStringLiteral("ada@example.com"))
    {
        const QString session = server.createSession(email);
        client->setCookie(QStringLiteral("session_id"), session);
        return session;
    }

    // Creates a project through the API and returns its id.
    std::string createProject(const std::string& name = "Demo")
    {
        const HttpResult created = client->post(
            "project/create/", {{"name", name}, {"description", nullptr}, {"valid_extensions", "txt,md"},
                                {"ignore_dirs", nullptr}, {"description_ignore_patterns", nullptr},
                                {"rules", nullptr}});
        EXPECT_EQ(created.status, 200) << created.body.toStdString();
        return created.json().value("id", std::string());
    }

    StandinServer server;
    std::unique_ptr<StandinClient> client;
};
