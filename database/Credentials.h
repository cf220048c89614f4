#pragma once
// Password hashes of database users and roles, and generated passwords.
#include <QByteArray>
#include <QString>

namespace r20::enterprise {

// PBKDF2-HMAC-SHA256 with a random 16-byte salt.
struct PasswordHash {
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;
};

inline constexpr int kPasswordIterations = 20000;

PasswordHash hashPassword(const QString& password, int iterations = kPasswordIterations);
bool verifyPassword(const QString& password, const PasswordHash& stored);
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length = 32);

// Random password from the system's secure generator: upper-case letters and
// digits, or with lower-case letters too.
QString randomPassword(int length, bool upperCaseOnly);

}  // namespace r20::enterprise
