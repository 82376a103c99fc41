/*
 * Turns a service access code into a salted hash, keeps that in the settings and compares a typed
 * code with it. The prompt routine reads a code, checks its length and stores it; a later check
 * loads the stored string and lets libsodium verify the code against it. Hashing and verifying
 * each start libsodium themselves, so callers need no set-up.
 */
#include "settings/uQB.ServiceCode.h"

#include "settings/uQB.Settings.h"

#include <sodium.h>

#include <QSettings>
#include <QString>
#include <QVariant>

#include "platform/uQB.Console.h"
#include "platform/uQB.PrivateSettings.h"

namespace tidewren {

namespace {

// Used for new hashes only. A stored hash carries its own limits and is verified with those, so
// changing these does not shut out a code set before.
unsigned long long g_OpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
std::size_t g_MemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

QSettings Settings() {
  return TidewrenSettings();
}

// Unlike a plain fill, sodium_memzero is not optimised away. data() detaches a shared array, so
// the wipe reaches only a buffer that no other QByteArray holds.
void Wipe(QByteArray& text) {
  if (!text.isEmpty()) sodium_memzero(text.data(), static_cast<std::size_t>(text.size()));
  text.clear();
}

// Characters, not bytes: "Ærø-kode-42" is eleven, however the console sent it.
qsizetype CodePoints(const QByteArray& utf8) {
  qsizetype count = 0;
  for (const char c : utf8) {
    // UTF-8 continuation bytes have 10 as their top bits and are skipped: "Æ" is C3 86, where C3
    // counts and 86 does not.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

void SetServiceCodeHashLimits(unsigned long long AOpsLimit, std::size_t AMemLimit) {
  g_OpsLimit = AOpsLimit;
  g_MemLimit = AMemLimit;
}

QByteArray HashServiceCode(const QByteArray& ACode) {
  if (sodium_init() < 0) return {};
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, ACode.constData(), static_cast<unsigned long long>(ACode.size()), g_OpsLimit,
                        g_MemLimit) != 0) {
    return {};
  }
  return QByteArray(hash);
}

bool VerifyServiceCode(const QByteArray& AHash, const QByteArray& ACode) {
  if (sodium_init() < 0) return false;
  // An empty hash means that no code is set, and nothing may match it. One of STRBYTES or more
  // leaves no room for the closing NUL, so it cannot come from crypto_pwhash_str.
  if (AHash.isEmpty() || AHash.size() >= crypto_pwhash_STRBYTES) return false;
  // crypto_pwhash_str_verify wants the NUL-terminated string; QByteArray::constData guarantees it.
  return crypto_pwhash_str_verify(AHash.constData(), ACode.constData(),
                                  static_cast<unsigned long long>(ACode.size())) == 0;
}

bool ServiceCodeIsSet() {
  return !Settings().value(QLatin1String(SERVICE_CODE_SETTING)).toByteArray().isEmpty();
}

bool StoreServiceCode(const QByteArray& ACode) {
  const QByteArray hash = HashServiceCode(ACode);
  if (hash.isEmpty()) return false;
  QSettings settings = Settings();
  // Before the hash goes in, so that no one else can read the file from the moment it exists; where
  // that cannot be done nothing is stored.
  if (!KeepSettingsPrivate(settings)) return false;
  const QString key = QLatin1String(SERVICE_CODE_SETTING);
  // Invalid when the key is missing; the way back then removes the key rather than storing an
  // empty value.
  const QVariant before = settings.value(key);
  settings.setValue(key, hash);
  settings.sync();
  if (settings.status() != QSettings::NoError) return false;
  if (KeepSettingsPrivate(settings)) return true;
  // Stored but readable by others: put the store back as it was, so the answer stays "not stored".
  if (before.isValid())
    settings.setValue(key, before);
  else
    settings.remove(key);
  settings.sync();
  return false;
}

bool CheckServiceCode(const QByteArray& ACode) {
  const QByteArray hash = Settings().value(QLatin1String(SERVICE_CODE_SETTING)).toByteArray();
  return VerifyServiceCode(hash, ACode);
}

TSetServiceCode RunSetServiceCode(std::FILE* AIn, std::FILE* AErr) {
  QByteArray code;
  TConsoleRead read = ReadHiddenLine(AIn, AErr, "New service access code: ", code);
  // Only a terminal is asked twice; piped input gives the code once. A second prompt that is
  // cancelled or ends early leaves its result in read, and the branches below wipe the first
  // entry.
  if (read == TConsoleRead::Line && IsInteractive(AIn)) {
    QByteArray again;
    read = ReadHiddenLine(AIn, AErr, "Repeat the service access code: ", again);
    const bool same = read == TConsoleRead::Line && code == again;
    Wipe(again);
    if (read == TConsoleRead::Line && !same) {
      Wipe(code);
      std::fputs("The two entries differ; nothing was changed.\n", AErr);
      return TSetServiceCode::NotChanged;
    }
  }
  if (read == TConsoleRead::Interrupted) {
    Wipe(code);
    std::fputs("Cancelled; nothing was changed.\n", AErr);
    return TSetServiceCode::Cancelled;
  }
  if (read == TConsoleRead::EndOfInput) {
    Wipe(code);
    std::fputs("No service access code on standard input; nothing was changed.\n", AErr);
    return TSetServiceCode::NotChanged;
  }
  if (code.isEmpty()) {
    std::fputs("An empty service access code is not accepted; nothing was changed.\n", AErr);
    return TSetServiceCode::NotChanged;
  }
  // A short code falls to a few guesses at the hot spot.
  if (CodePoints(code) < kServiceCodeMinLength) {
    Wipe(code);
    std::fprintf(AErr, "A service access code needs at least %d characters; nothing was changed.\n",
                 static_cast<int>(kServiceCodeMinLength));
    return TSetServiceCode::NotChanged;
  }
  const bool stored = StoreServiceCode(code);
  Wipe(code);
  if (!stored) {
    std::fputs("The service access code could not be stored.\n", AErr);
    return TSetServiceCode::NotChanged;
  }
  std::fputs("Service access code stored.\n", AErr);
  return TSetServiceCode::Stored;
}

}  // namespace tidewren
