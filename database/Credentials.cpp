/*
 * Turns passwords into salted hashes, checks candidates against them, and computes SCRAM keys and
 * proofs. hashPassword and verifyPassword share pbkdf2Sha256, so a stored record must carry its
 * own salt and iteration count to be checked later. No state is kept between calls.
 */
#include "database/Credentials.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace r20::enterprise {

// Each block gives 32 bytes: length 32 takes one, length 40 takes two and drops the last 24 bytes.
// An iteration count of 1 or less still runs the first HMAC.
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray out;
    for (quint32 block = 1; out.size() < length; ++block) {
        // The block number goes in big-endian, starting at 1 (00 00 00 01), as PBKDF2 requires.
        QByteArray counter(4, '\0');
        counter[0] = char(block >> 24);
        counter[1] = char(block >> 16);
        counter[2] = char(block >> 8);
        counter[3] = char(block);
        mac.reset();
        mac.addData(salt);
        mac.addData(counter);
        QByteArray u = mac.result();
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (int k = 0; k < t.size(); ++k) t[k] = char(t[k] ^ u[k]);
        }
        out += t;
    }
    return out.left(length);
}

PasswordHash hashPassword(const QString& password, int iterations) {
    PasswordHash h;
    h.salt.resize(16);
    // Four 32-bit words fill the 16 bytes exactly; change the two sizes together.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(h.salt.data()), 4);
    h.iterations = iterations;
    h.hash = pbkdf2Sha256(password.toUtf8(), h.salt, iterations);
    return h;
}

bool verifyPassword(const QString& password, const PasswordHash& stored) {
    // Without this test an empty stored hash would match every password, as the loop below would
    // compare nothing.
    if (stored.iterations <= 0 || stored.hash.isEmpty()) return false;
    // Deriving as many bytes as are stored keeps both arrays the same length for the loop.
    const QByteArray h = pbkdf2Sha256(password.toUtf8(), stored.salt, stored.iterations, int(stored.hash.size()));
    // Compare without an early exit.
    unsigned diff = 0;
    for (int i = 0; i < h.size(); ++i) diff |= unsigned(quint8(h[i]) ^ quint8(stored.hash[i]));
    return diff == 0;
}

QByteArray scramClientKey(const QByteArray& saltedPassword) {
    return QMessageAuthenticationCode::hash("Client Key", saltedPassword, QCryptographicHash::Sha256);
}

QByteArray scramVerifier(const QByteArray& saltedPassword) {
    return QCryptographicHash::hash(scramClientKey(saltedPassword), QCryptographicHash::Sha256) +
           QMessageAuthenticationCode::hash("Server Key", saltedPassword, QCryptographicHash::Sha256);
}

QByteArray scramProof(const QByteArray& clientKey, const QByteArray& nonce) {
    const QByteArray storedKey = QCryptographicHash::hash(clientKey, QCryptographicHash::Sha256);
    QByteArray proof = QMessageAuthenticationCode::hash(nonce, storedKey, QCryptographicHash::Sha256);
    // A holder of StoredKey can compute the same HMAC, XOR it off to recover ClientKey, and hash
    // that to compare.
    for (int i = 0; i < proof.size() && i < clientKey.size(); ++i) proof[i] = char(proof[i] ^ clientKey[i]);
    return proof;
}

QString randomPassword(int length, bool upperCaseOnly) {
    static const char upper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static const char mixed[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const char* set = upperCaseOnly ? upper : mixed;
    // sizeof counts the closing NUL, so the sets have 36 and 62 characters.
    const quint32 n = upperCaseOnly ? sizeof(upper) - 1 : sizeof(mixed) - 1;
    QString s;
    s.reserve(length);
    auto* rng = QRandomGenerator::system();
    for (int i = 0; i < length; ++i) s += QLatin1Char(set[rng->bounded(n)]);
    return s;
}

}  // namespace r20::enterprise
