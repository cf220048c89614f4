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

// SCRAM-SHA-256's keys (RFC 5802) of a salted password, PBKDF2(password, salt,
// iterations): what a server keeps (StoredKey || ServerKey, 64 bytes) cannot
// make the proof, which needs ClientKey.
QByteArray scramClientKey(const QByteArray& saltedPassword);
QByteArray scramVerifier(const QByteArray& saltedPassword);
// ClientKey XOR HMAC(StoredKey, nonce).
QByteArray scramProof(const QByteArray& clientKey, const QByteArray& nonce);

// Random password from the system's secure generator: upper-case letters and
// digits, or with lower-case letters too.
QString randomPassword(int length, bool upperCaseOnly);

}  // namespace r20::enterprise
