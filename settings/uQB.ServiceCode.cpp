#include "settings/uQB.ServiceCode.h"

#include "settings/uQB.Settings.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <string>

namespace tidewren {

namespace {

unsigned long long g_OpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
std::size_t g_MemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

QSettings Settings() {
  return TidewrenSettings();
}

void Wipe(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

// One line without its line end; false at end of input before any character.
bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
  int c = 0;
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

bool ReadHidden(std::FILE* in, std::FILE* err, const char* prompt, std::string& line) {
  std::fputs(prompt, err);
  std::fflush(err);
  const int fd = fileno(in);
  termios saved{};
  const bool have_tty = tcgetattr(fd, &saved) == 0;
  if (have_tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  const bool got = ReadLine(in, line);
  if (have_tty) tcsetattr(fd, TCSAFLUSH, &saved);
  return got;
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
  // The hash is no secret by itself, but nobody else needs to try codes against it: the file is the
  // user's alone from the moment it exists, and stays so after QSettings has rewritten it.
  const QString path = settings.fileName();
  const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
  if (!QFile::exists(path)) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile created(path);
    created.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly);
  }
  QFile::setPermissions(path, ownerOnly);
  settings.setValue(QLatin1String(SERVICE_CODE_SETTING), hash);
  settings.sync();
  return settings.status() == QSettings::NoError && QFile::setPermissions(path, ownerOnly);
}

bool CheckServiceCode(const QByteArray& ACode) {
  const QByteArray hash = Settings().value(QLatin1String(SERVICE_CODE_SETTING)).toByteArray();
  return VerifyServiceCode(hash, ACode);
}

int RunSetServiceCode(std::FILE* AIn, std::FILE* AErr) {
  std::string code;
  if (isatty(fileno(AIn))) {
    std::string again;
    const bool got = ReadHidden(AIn, AErr, "New service access code: ", code) &&
                     ReadHidden(AIn, AErr, "Repeat the service access code: ", again);
    const bool same = got && code == again;
    Wipe(again);
    if (!same) {
      Wipe(code);
      std::fputs("The two entries differ; nothing was changed.\n", AErr);
      return 1;
    }
  } else if (!ReadLine(AIn, code)) {
    std::fputs("No service access code on standard input; nothing was changed.\n", AErr);
    return 1;
  }
  if (code.empty()) {
    std::fputs("An empty service access code is not accepted; nothing was changed.\n", AErr);
    return 1;
  }
  // A short code falls to a few guesses at the hot spot; counted in characters, not bytes.
  if (QString::fromLocal8Bit(code.data(), static_cast<qsizetype>(code.size())).size() <
      kServiceCodeMinLength) {
    Wipe(code);
    std::fprintf(AErr, "A service access code needs at least %d characters; nothing was changed.\n",
                 static_cast<int>(kServiceCodeMinLength));
    return 1;
  }
  QByteArray bytes(code.data(), static_cast<qsizetype>(code.size()));
  Wipe(code);
  const bool stored = StoreServiceCode(bytes);
  sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
  if (!stored) {
    std::fputs("The service access code could not be stored.\n", AErr);
    return 1;
  }
  std::fputs("Service access code stored.\n", AErr);
  return 0;
}

}  // namespace tidewren
