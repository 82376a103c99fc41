// AIS messages as JSON, one object a line: what "tidewren-cli listen --json" prints for each message and
// what its air check reports as heard. Written straight into a byte string, as gpsd writes its JSON: on a
// busy coast thousands of messages a second come in, and building each as a tree of objects first would
// cost many times their decoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/uQB.AIS_Codec.h"

namespace tidewren {

// One JSON object appended to a string, member by member, in the order written; nested objects by Open and
// Close. Texts are 8-bit wire text, written as UTF-8 with what JSON must escape escaped. A number that is
// no number (infinite, NaN) is written as null.
class TJsonWriter {
 public:
  // Appends "{".
  explicit TJsonWriter(std::string& AOut);

  void Text(std::string_view AKey, std::string_view ALatin1);
  void Int(std::string_view AKey, std::int64_t AValue);
  void Number(std::string_view AKey, double AValue);
  void Bool(std::string_view AKey, bool AValue);
  void Null(std::string_view AKey);
  // A member whose value is an object; its members follow until Close.
  void Open(std::string_view AKey);
  void Close();
  // Appends the "}" of the outer object; nothing may be written after it.
  void End();

 private:
  void Key(std::string_view AKey);

  std::string& FOut;
  bool FFirst = true;
};

// The members of one message: own, channel (null when the sentence named none), id, mmsi, text (the
// terminal's line), and the fields it carried; a field the message ended before is left out. Positions in
// decimal degrees, null when not available; voltages in volts.
void AIS_JsonMembers(TJsonWriter& AWriter, const TAIS_Message& AMessage);
// The message as one object, without a line end.
std::string AIS_Json(const TAIS_Message& AMessage);

}  // namespace tidewren
