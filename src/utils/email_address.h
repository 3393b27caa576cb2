#pragma once
// The one check of an e-mail address typed by the user, made before
// anything is sent: the sign-in, an invitation to a project. The server
// still decides whether the address exists; this only keeps what cannot be
// an address (two at signs, a blank, a domain without a dot) from being
// sent and reported as done.
#include <QString>

// Why `address` (already trimmed) is not an address, as a sentence for the
// user ("Invalid email format: ..."); empty when it is one. An empty
// address is refused too; callers with their own word for it check first.
QString email_address_problem(const QString& address);
