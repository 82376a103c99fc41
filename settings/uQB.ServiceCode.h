// The service-mode access code. Only a salted Argon2id hash of it is kept, in the user's settings under
// "ServiceAccessCode"; the code itself is never stored, logged or shown. With no hash set, no code
// opens service mode.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdio>

namespace tidewren {

inline constexpr char SERVICE_CODE_SETTING[] = "ServiceAccessCode";
// --set-service-code takes no shorter code.
inline constexpr qsizetype kServiceCodeMinLength = 8;

// The cost of one hash. Interactive limits by default (about a tenth of a second); tests lower them so
// a round trip does not dominate the run.
void SetServiceCodeHashLimits(unsigned long long AOpsLimit, std::size_t AMemLimit);

// An encoded hash string as crypto_pwhash_str gives it, or empty on failure (out of memory).
QByteArray HashServiceCode(const QByteArray& ACode);
bool VerifyServiceCode(const QByteArray& AHash, const QByteArray& ACode);

// The stored hash in the settings of organisation and application "Tidewren".
bool ServiceCodeIsSet();
bool StoreServiceCode(const QByteArray& ACode);
bool CheckServiceCode(const QByteArray& ACode);

// --set-service-code: asks twice without echo on a terminal, or reads one line when the input is not a
// terminal, then stores the hash. Returns the process exit code; messages go to AErr.
int RunSetServiceCode(std::FILE* AIn, std::FILE* AErr);

}  // namespace tidewren
