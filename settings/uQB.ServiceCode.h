// The service-mode access code. Only a salted Argon2id hash of it is kept, in the user's settings under
// "ServiceAccessCode"; the code itself is never stored, logged or shown. With no hash set, no code
// opens service mode. A code is hashed as its UTF-8 bytes wherever it is typed (the window's password
// dialog, --set-service-code, the command line's prompt), so a code set in one opens the others on
// either system.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tidewren {

inline constexpr char SERVICE_CODE_SETTING[] = "ServiceAccessCode";
// --set-service-code takes no shorter code.
inline constexpr qsizetype kServiceCodeMinLength = 8;

// The cost of one hash. Interactive limits by default (about a tenth of a second); tests lower them so
// a round trip does not dominate the run.
void SetServiceCodeHashLimits(unsigned long long AOpsLimit, std::size_t AMemLimit);

// ACode is the code's UTF-8. An encoded hash string as crypto_pwhash_str gives it, or empty on failure
// (out of memory).
QByteArray HashServiceCode(const QByteArray& ACode);
bool VerifyServiceCode(const QByteArray& AHash, const QByteArray& ACode);

// The stored hash in the user's settings (TidewrenSettings).
bool ServiceCodeIsSet();
// True exactly when the hash is stored, and on Linux the settings file is the user's alone; otherwise
// the stored hash is as it was.
bool StoreServiceCode(const QByteArray& ACode);
bool CheckServiceCode(const QByteArray& ACode);

enum class TSetServiceCode : std::uint8_t { Stored, NotChanged, Cancelled };

// --set-service-code: asks twice without echo on a terminal or console, or reads one line when the
// input is neither, then stores the hash. Messages go to AErr. Cancelled when Ctrl-C ended a prompt
// (with TConsoleSignals installed).
TSetServiceCode RunSetServiceCode(std::FILE* AIn, std::FILE* AErr);

}  // namespace tidewren
