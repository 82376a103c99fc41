// clang-format off
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <QTimer>
#include <algorithm>
#include <map>

#include "platform/uQB.SerialPort.h"

namespace tidewren {

namespace {

// The driver is asked for what has arrived every few milliseconds. Windows can signal arriving bytes
// (WaitCommEvent), but not every serial driver does, Wine's on a pseudo-terminal among them; asking is
// answered by all of them at once, and at 19200 baud 5 ms is under ten characters.
constexpr int kPollMs = 5;
constexpr DWORD kChunk = 4096;

QString SystemText(DWORD ACode) {
  wchar_t* Text = nullptr;
  const DWORD Length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      ACode, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
  QString Result = Length > 0 && Text ? QString::fromWCharArray(Text, static_cast<int>(Length)).trimmed()
                                      : QStringLiteral("error %1").arg(ACode);
  if (Text) ::LocalFree(Text);
  return Result;
}

// Past COM9 Windows opens a port only by its device name, and that name works for every port.
std::wstring DevicePath(const QString& ALocation) {
  const QLatin1String Prefix("\\\\.\\");
  return (ALocation.startsWith(Prefix) ? ALocation : Prefix + ALocation).toStdWString();
}

// A registry string as stored: its length in bytes, with or without the closing NUL.
QString RegistryText(const BYTE* AData, DWORD ABytes) {
  QString Text = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(AData),
                                         static_cast<int>(ABytes / sizeof(wchar_t)));
  while (Text.endsWith(QChar(0))) Text.chop(1);
  return Text;
}

int ComNumber(const QString& AName) {
  bool Ok = false;
  const int Number = AName.mid(3).toInt(&Ok);
  return AName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && Ok ? Number : 1 << 20;
}

QString DeviceProperty(HDEVINFO ASet, SP_DEVINFO_DATA& AData, DWORD AProperty) {
  BYTE Buffer[1024];
  DWORD Type = 0;
  DWORD Size = 0;
  if (!::SetupDiGetDeviceRegistryPropertyW(ASet, &AData, AProperty, &Type, Buffer, sizeof Buffer, &Size) ||
      Type != REG_SZ)
    return {};
  return RegistryText(Buffer, Size);
}

// What the Ports class of Device Manager says of each COM port: its description, maker and, for a USB
// adapter with one, its serial number (the last part of the device's instance name, unless Windows made
// that part up itself, which it marks with "&").
void AddDeviceDetails(std::map<QString, TPortListed>& APorts) {
  HDEVINFO Set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (Set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA Data{};
  Data.cbSize = sizeof Data;
  for (DWORD Index = 0; ::SetupDiEnumDeviceInfo(Set, Index, &Data); ++Index) {
    HKEY Key = ::SetupDiOpenDevRegKey(Set, &Data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (Key == INVALID_HANDLE_VALUE) continue;
    BYTE Buffer[512];
    DWORD Size = sizeof Buffer;
    DWORD Type = 0;
    QString Name;
    if (::RegQueryValueExW(Key, L"PortName", nullptr, &Type, Buffer, &Size) == ERROR_SUCCESS && Type == REG_SZ)
      Name = RegistryText(Buffer, Size);
    ::RegCloseKey(Key);
    if (!Name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) continue;
    TPortListed& Port = APorts[Name];
    Port.Name = Name;
    Port.Location = Name;
    Port.Description = DeviceProperty(Set, Data, SPDRP_DEVICEDESC);
    Port.Manufacturer = DeviceProperty(Set, Data, SPDRP_MFG);
    wchar_t Instance[512];
    if (::SetupDiGetDeviceInstanceIdW(Set, &Data, Instance, 512, nullptr)) {
      const QStringList Parts = QString::fromWCharArray(Instance).split(QLatin1Char('\\'));
      if (Parts.size() == 3 && Parts[0].compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0 &&
          !Parts[2].contains(QLatin1Char('&')))
        Port.SerialNumber = Parts[2];
    }
  }
  ::SetupDiDestroyDeviceInfoList(Set);
}

}  // namespace

// Every port with a driver loaded is in the registry's SERIALCOMM map, virtual and Bluetooth ports too;
// Device Manager adds the words for those it knows.
std::vector<TPortListed> AvailablePorts() {
  std::map<QString, TPortListed> Ports;
  HKEY Key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &Key) ==
      ERROR_SUCCESS) {
    for (DWORD Index = 0;; ++Index) {
      wchar_t ValueName[256];
      DWORD NameLength = 256;
      BYTE Data[512];
      DWORD DataSize = sizeof Data;
      DWORD Type = 0;
      const LONG Result = ::RegEnumValueW(Key, Index, ValueName, &NameLength, nullptr, &Type, Data, &DataSize);
      if (Result == ERROR_NO_MORE_ITEMS) break;
      if (Result != ERROR_SUCCESS || Type != REG_SZ) continue;
      const QString Name = RegistryText(Data, DataSize);
      if (Name.isEmpty()) continue;
      Ports[Name].Name = Name;
      Ports[Name].Location = Name;
    }
    ::RegCloseKey(Key);
  }
  AddDeviceDetails(Ports);
  std::vector<TPortListed> List;
  for (auto& Entry : Ports) List.push_back(std::move(Entry.second));
  std::stable_sort(List.begin(), List.end(), [](const TPortListed& A, const TPortListed& B) {
    return ComNumber(A.Name) < ComNumber(B.Name);
  });
  return List;
}

class TSerialPort::TImpl {
 public:
  HANDLE Handle = INVALID_HANDLE_VALUE;
  OVERLAPPED ReadLap{};
  OVERLAPPED WriteLap{};
  bool Reading = false;
  bool Writing = false;
  bool Failing = false;
  bool Announcing = false;
  char ReadBuffer[kChunk];
  QByteArray In;      // arrived, not read yet
  QByteArray Out;     // taken by Write, not handed to the driver yet
  QByteArray Flight;  // handed to the driver; stays put until the driver is done with it
  QTimer Poll;

  bool IsOpen() const { return Handle != INVALID_HANDLE_VALUE; }

  // Gathers what has arrived; false when the port failed.
  bool Gather() {
    for (;;) {
      DWORD Got = 0;
      if (!Reading) {
        ::ResetEvent(ReadLap.hEvent);
        if (!::ReadFile(Handle, ReadBuffer, kChunk, nullptr, &ReadLap)) {
          if (::GetLastError() != ERROR_IO_PENDING) return false;
          Reading = true;
        }
      }
      if (!::GetOverlappedResult(Handle, &ReadLap, &Got, FALSE)) {
        if (::GetLastError() == ERROR_IO_INCOMPLETE) return true;
        Reading = false;
        return false;
      }
      Reading = false;
      if (Got == 0) return true;
      In.append(ReadBuffer, static_cast<qsizetype>(Got));
      if (Got < kChunk) return true;
    }
  }

  // Hands the next part of Out to the driver once the one before is done; false when the port failed.
  bool Drain() {
    if (Writing) {
      DWORD Done = 0;
      if (!::GetOverlappedResult(Handle, &WriteLap, &Done, FALSE)) {
        if (::GetLastError() == ERROR_IO_INCOMPLETE) return true;
        Writing = false;
        return false;
      }
      Writing = false;
      if (Done < static_cast<DWORD>(Flight.size())) Out.prepend(Flight.mid(static_cast<qsizetype>(Done)));
      Flight.clear();
    }
    while (!Out.isEmpty()) {
      const qsizetype Count = std::min<qsizetype>(Out.size(), 65536);
      Flight = Out.left(Count);
      Out.remove(0, Count);
      ::ResetEvent(WriteLap.hEvent);
      if (!::WriteFile(Handle, Flight.constData(), static_cast<DWORD>(Flight.size()), nullptr, &WriteLap)) {
        if (::GetLastError() != ERROR_IO_PENDING) return false;
        Writing = true;
        return true;
      }
      DWORD Done = 0;
      ::GetOverlappedResult(Handle, &WriteLap, &Done, FALSE);
      if (Done < static_cast<DWORD>(Flight.size())) Out.prepend(Flight.mid(static_cast<qsizetype>(Done)));
      Flight.clear();
      if (Done == 0) return true;
    }
    return true;
  }

  void Finish(OVERLAPPED& ALap, bool& APending) {
    if (!APending) return;
    DWORD Done = 0;
    ::GetOverlappedResult(Handle, &ALap, &Done, TRUE);
    APending = false;
  }

  void Shut() {
    Poll.stop();
    if (IsOpen()) {
      ::CancelIo(Handle);
      Finish(ReadLap, Reading);
      Finish(WriteLap, Writing);
      ::CloseHandle(Handle);
      Handle = INVALID_HANDLE_VALUE;
    }
    for (OVERLAPPED* Lap : {&ReadLap, &WriteLap}) {
      if (Lap->hEvent) ::CloseHandle(Lap->hEvent);
      *Lap = OVERLAPPED{};
    }
    Failing = false;
    In.clear();
    Out.clear();
    Flight.clear();
  }
};

TSerialPort::TSerialPort(QObject* Parent) : QObject(Parent), FImpl(std::make_unique<TImpl>()) {
  FImpl->Poll.setTimerType(Qt::PreciseTimer);
  connect(&FImpl->Poll, &QTimer::timeout, this, [this] {
    TImpl& Port = *FImpl;
    if (!Port.IsOpen() || Port.Failing) return;
    const qsizetype Before = Port.In.size();
    if (!Port.Gather() || !Port.Drain()) {
      // Once: a failed port fails every call after, and nothing more is asked of it until it is closed.
      Port.Failing = true;
      emit Failed();
      return;
    }
    // A handler that runs the event loop brings us back here; what arrives meanwhile waits for its
    // caller's own look at BytesAvailable.
    if (Port.In.size() > Before && !Port.Announcing) {
      Port.Announcing = true;
      emit ReadyRead();
      Port.Announcing = false;
    }
  });
}

TSerialPort::~TSerialPort() {
  Close();
}

bool TSerialPort::Open(const QString& ALocation, std::int32_t ABaudRate, bool AWrite) {
  Close();
  FFailure = TPortFailure::None;
  FReason.clear();
  TImpl& Port = *FImpl;
  const DWORD Access = GENERIC_READ | (AWrite ? GENERIC_WRITE : 0);
  Port.Handle = ::CreateFileW(DevicePath(ALocation).c_str(), Access, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (!Port.IsOpen()) {
    const DWORD Code = ::GetLastError();
    FFailure = Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND ? TPortFailure::NotFound
               : Code == ERROR_ACCESS_DENIED                               ? TPortFailure::Denied
                                                                           : TPortFailure::Other;
    FReason = SystemText(Code);
    return false;
  }
  DCB Control{};
  Control.DCBlength = sizeof Control;
  COMMTIMEOUTS Timeouts{};
  // Reads return at once with whatever has arrived; writes take as long as the line needs.
  Timeouts.ReadIntervalTimeout = MAXDWORD;
  bool Ready = ::GetCommState(Port.Handle, &Control);
  if (Ready) {
    Control.BaudRate = static_cast<DWORD>(ABaudRate);
    Control.ByteSize = 8;
    Control.Parity = NOPARITY;
    Control.StopBits = ONESTOPBIT;
    Control.fBinary = TRUE;
    Control.fParity = FALSE;
    Control.fOutxCtsFlow = FALSE;
    Control.fOutxDsrFlow = FALSE;
    Control.fDtrControl = DTR_CONTROL_DISABLE;
    Control.fDsrSensitivity = FALSE;
    Control.fOutX = FALSE;
    Control.fInX = FALSE;
    Control.fErrorChar = FALSE;
    Control.fNull = FALSE;
    Control.fRtsControl = RTS_CONTROL_DISABLE;
    Control.fAbortOnError = FALSE;
    Ready = ::SetCommState(Port.Handle, &Control) && ::SetCommTimeouts(Port.Handle, &Timeouts);
  }
  Port.ReadLap.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Port.WriteLap.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!Ready || !Port.ReadLap.hEvent || !Port.WriteLap.hEvent) {
    const DWORD Code = ::GetLastError();
    Port.Shut();
    FFailure = TPortFailure::Other;
    FReason = SystemText(Code);
    return false;
  }
  // Whatever waited in the driver belongs to an earlier session.
  ::PurgeComm(Port.Handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
  DWORD Errors = 0;
  ::ClearCommError(Port.Handle, &Errors, nullptr);
  Port.Poll.start(kPollMs);
  return true;
}

void TSerialPort::Close() {
  FImpl->Shut();
}

bool TSerialPort::IsOpen() const {
  return FImpl->IsOpen();
}

qint64 TSerialPort::Write(const char* AData, qint64 ACount) {
  TImpl& Port = *FImpl;
  if (!Port.IsOpen() || ACount <= 0) return 0;
  Port.Out.append(AData, static_cast<qsizetype>(ACount));
  // Out at once rather than at the next look: a reply may be on its way before then.
  if (!Port.Failing && !Port.Drain()) {
    Port.Failing = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (FImpl->IsOpen()) emit Failed();
        },
        Qt::QueuedConnection);
  }
  return ACount;
}

qint64 TSerialPort::BytesToWrite() const {
  return FImpl->Out.size() + FImpl->Flight.size();
}

qint64 TSerialPort::BytesAvailable() const {
  return FImpl->In.size();
}

qint64 TSerialPort::Read(char* AData, qint64 AMax) {
  TImpl& Port = *FImpl;
  const qsizetype Count = static_cast<qsizetype>(std::min<qint64>(AMax, Port.In.size()));
  if (Count <= 0) return 0;
  std::copy_n(Port.In.constData(), Count, AData);
  Port.In.remove(0, Count);
  return Count;
}

QByteArray TSerialPort::ReadAll() {
  QByteArray All;
  All.swap(FImpl->In);
  return All;
}

}  // namespace tidewren
