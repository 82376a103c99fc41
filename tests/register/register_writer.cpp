// Adds records to the register named on the command line, as fast as the disk allows, and prints each
// record's identifier once Add has said it is stored. The register tests kill it mid-run and then look
// for every identifier it printed.
//
//   tidewren_register_writer FILE COUNT
#include <QCoreApplication>
#include <QUuid>
#include <cstdio>
#include <cstdlib>

#include "register/uQB.Register.h"

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: tidewren_register_writer FILE COUNT\n");
    return 2;
  }
  tidewren::TRegister Register(QString::fromLocal8Bit(argv[1]));
  const long Count = std::strtol(argv[2], nullptr, 10);
  for (long i = 0; i < Count; ++i) {
    tidewren::TUnitRecord Record;
    Record.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    Record.TimeUtc = "2026-12-15T08:00:00.000Z";
    Record.Serial = "KILL-" + std::to_string(i % 7);
    Record.Action = tidewren::uaWrite;
    Record.Success = true;
    Record.After =
        tidewren::TStaticValues{992000000 + static_cast<std::int32_t>(i), "KILL TEST", 1, 0, 0, 0, 0, 0, 0};
    if (!Register.Add(Record)) {
      std::fprintf(stderr, "%s\n", qPrintable(Register.LastError()));
      return 1;
    }
    std::printf("%s\n", Record.Uuid.c_str());
    std::fflush(stdout);
  }
  return 0;
}
