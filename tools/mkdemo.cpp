// mkdemo: writes the demo BBS into a directory: Tamlex.CFG, the host's
// CONFIG.RA, a USERS.BBS of believable users and a DOOR.SYS for a door start.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "formats/config.h"
#include "formats/config_ra.h"
#include "formats/users_bbs.h"

using namespace tamlex::formats;

namespace {

// One row of the kUsers table, which fills these members by position, so reordering them would put
// values into the wrong fields. The pointers refer to string literals, so nothing here owns
// memory. An absent handle or address line is an empty string, never null, because MakeUser
// assigns each pointer to a record field.
struct DemoUser {
  const char* name;
  const char* handle;
  const char* location;
  const char* address1;
  const char* address2;
  const char* address3;
  const char* phone;
  // Zero marks a locked-out user and gets its own comment text in MakeUser; 200 and above puts the
  // user in group 1. The table goes up to 60000, which needs the full unsigned 16 bits.
  uint16_t security;
  const char* birth;
  // Anything but 'M' or 'F', such as the blank and the 'U' in the table, is stored as 'U'.
  char sex;
};

// Believable callers of a small British board, sysop first. Each address ends
// with a postcode whose district (at most three characters, what the lookup
// takes) is in the demo's PostCode.DAT.
const DemoUser kUsers[] = {
    {"Alex Morgan", "Sysop", "Bath", "12 Widcombe Hill", "Bath", "Avon BA2 6AA", "01225461234", 255, "14-03-61", 'M'},
    {"Jane Doe", "CoSysop", "Bristol", "4 Park Row", "Clifton", "Bristol BS8 1LJ", "01179734455", 200, "02-11-66", 'F'},
    {"John Smith", "Smithy", "Birmingham", "88 Hagley Road", "Edgbaston", "Birmingham B16 8LB", "01214549876", 50, "21-07-70", 'M'},
    {"Ann Bohnert", "Annie", "Leeds", "7 Otley Road", "Headingley", "Leeds LS6 2AA", "01132751234", 50, "09-09-72", 'F'},
    {"Jon Brown", "JB", "Manchester", "31 Wilmslow Road", "Rusholme", "Manchester M14 5TQ", "01612245678", 30, "30-01-75", 'M'},
    {"Mary Ann Smith", "", "Cardiff", "19 Cowbridge Road West", "Ely", "Cardiff CF5 5BQ", "02920341234", 30, "12-05-68", 'F'},
    {"David Jones", "Taffy", "Swansea", "2 Mumbles Road", "Sketty", "Swansea SA2 0AY", "01792201234", 30, "17-12-64", 'M'},
    {"Sarah Wilson", "Sparrow", "Edinburgh", "40 Leith Walk", "Leith", "Edinburgh EH6 5BT", "01315541234", 50, "03-04-71", 'F'},
    {"Peter Taylor", "PT", "Glasgow", "150 Byres Road", "Hillhead", "Glasgow G12 8TD", "01413391234", 30, "25-06-69", 'M'},
    {"Helen Davies", "", "Oxford", "9 Cowley Road", "East Oxford", "Oxford OX4 1HP", "01865241234", 30, "08-08-73", 'F'},
    {"Mark Evans", "Sparky", "Cambridge", "22 Mill Road", "Petersfield", "Cambridge CB1 2AD", "01223351234", 30, "29-02-68", 'M'},
    {"Claire Thomas", "", "Norwich", "5 Unthank Road", "Golden Triangle", "Norwich NR2 2PA", "01603621234", 10, "11-10-77", 'F'},
    {"Paul Roberts", "Modem Man", "York", "12 Stonegate", "York", "York YO1 8AS", "01904621234", 30, "19-03-62", 'M'},
    {"Karen Walker", "", "Sheffield", "14 Ecclesall Road", "Sharrow", "Sheffield S11 8HZ", "01142661234", 30, "27-09-74", 'F'},
    {"Steven Wright", "Wrighty", "Nottingham", "101 Mansfield Road", "Sherwood", "Nottingham NG5 1FG", "01159601234", 30, "05-05-66", 'M'},
    {"Lisa Green", "Greenie", "Leicester", "8 London Road", "Stoneygate", "Leicester LE2 0QB", "01162701234", 10, "16-01-79", ' '},
    {"Andrew Hall", "", "Reading", "45 Oxford Road", "Reading", "Berkshire RG1 7LH", "01189581234", 30, "22-02-65", 'M'},
    {"Emma Clarke", "Emmy", "Brighton", "3 Preston Street", "Brighton", "East Sussex BN1 2HX", "01273321234", 30, "01-12-76", 'F'},
    {"Richard Lewis", "Dick", "Exeter", "27 Sidwell Street", "Exeter", "Devon EX4 6NN", "01392251234", 50, "14-07-63", 'M'},
    {"Julie Robinson", "", "Plymouth", "12 Mutley Plain", "Mutley", "Plymouth PL4 6LA", "01752661234", 30, "10-06-72", 'F'},
    {"Michael Walsh", "Mick", "Liverpool", "77 Lark Lane", "Aigburth", "Liverpool L17 8UU", "01517271234", 30, "31-03-67", 'M'},
    {"Susan King", "", "Newcastle", "6 Osborne Road", "Jesmond", "Newcastle NE2 2AA", "01912811234", 30, "23-11-70", 'F'},
    {"Gary Harris", "Gazza", "Sunderland", "18 Chester Road", "Millfield", "Sunderland SR4 7DR", "01915671234", 5, "04-09-80", 'M'},
    {"Nicola Martin", "Nicky", "Salisbury", "10 Castle Street", "Salisbury", "Wiltshire SP1 3TB", "01722331234", 30, "18-04-75", 'F'},
    {"Ian Thompson", "", "Portsmouth", "33 Albert Road", "Southsea", "Portsmouth PO5 2SE", "02392821234", 30, "07-02-61", 'M'},
    {"Rachel White", "Raven", "Canterbury", "11 St Dunstans Street", "Canterbury", "Kent CT2 8BZ", "01227451234", 30, "26-08-78", 'F'},
    {"Colin Hughes", "Hughesy", "Chester", "15 Hoole Road", "Hoole", "Chester CH2 3NH", "01244311234", 30, "13-10-59", 'M'},
    {"Wendy Edwards", "", "Shrewsbury", "4 Wyle Cop", "Shrewsbury", "Shropshire SY1 1UT", "01743351234", 10, "20-05-73", 'F'},
    {"Graham Turner", "Turnip", "Derby", "52 Friar Gate", "Derby", "Derbyshire DE1 1DF", "01332341234", 30, "09-12-62", 'M'},
    {"Tracy Hill", "", "Hull", "70 Newland Avenue", "Hull", "East Yorkshire HU5 3AB", "01482441234", 30, "15-03-77", 'F'},
    {"Kevin Moore", "K-Mo", "Bradford", "9 Manningham Lane", "Bradford", "West Yorkshire BD1 3EA", "01274721234", 30, "28-07-71", 'M'},
    {"Deborah Cooper", "Debs", "Perth", "21 High Street", "Perth", "Perthshire PH1 5TJ", "01738621234", 30, "02-01-69", 'F'},
    {"Neil Ward", "", "Dundee", "3 Perth Road", "West End", "Dundee DD1 4HN", "01382221234", 30, "24-06-66", 'M'},
    {"Fiona Campbell", "Fi", "Inverness", "8 Church Street", "Inverness", "Highland IV1 1EA", "01463231234", 30, "06-11-74", 'F'},
    {"Martin Baker", "Bakerman", "Ipswich", "40 Norwich Road", "Ipswich", "Suffolk IP1 2NH", "01473251234", 30, "12-09-60", 'M'},
    {"Locked Out User", "", "Slough", "1 Void Lane", "", "Slough SL1 1AA", "00000000000", 0, "01-01-70", 'U'},
    {"Remote Admin", "Root", "London", "1 Canada Square", "Canary Wharf", "London E14 5AB", "02075131234", 60000, "31-12-58", 'M'},
};

// A small deterministic generator for the users' counters.
uint32_t gSeed = 12345;
// Returns a number from 0 to range - 1; range must not be zero. The state steps by a linear
// congruential formula that relies on unsigned wrap-around at 32 bits, and the low 8 bits are
// dropped because they repeat with short periods. From the seed 12345 the first state is
// 3554416254, shifted down to 13884438, so Next(28) would give 22.
uint32_t Next(uint32_t range) {
  gSeed = gSeed * 1103515245u + 12345u;
  return (gSeed >> 8) % range;
}

// Builds the day-month-year text, zero-padded to 8 characters, which is the width of the file's
// date fields. The year must already be two digits: 1997 is passed as 97.
std::string Date(int d, int m, int y) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", d, m, y);
  return buf;
}

// Bit 0 goes to the first position and bit 7 to the last, so 0x81 gives "X------X". The array gets
// no terminating zero, and taking it by reference to exactly 8 characters makes the compiler
// refuse another size.
void Flags(char (&f)[8], uint8_t bits) {
  for (int i = 0; i < 8; ++i) f[i] = (bits >> i) & 1 ? 'X' : '-';
}

// Combines the fixed table row with counters drawn from Next. The generator's state runs on from
// user to user, so adding, removing or moving a draw, or a row in the table, changes the values
// that follow. The index selects the special cases: 0 is the sysop, 6 the user in debt, and
// remainders spread the options over the rest.
UserRecord MakeUser(const DemoUser& u, int index) {
  UserRecord r;
  r.Name = u.name;
  r.Handle = u.handle;
  r.Location = u.location;
  r.Address1 = u.address1;
  r.Address2 = u.address2;
  r.Address3 = u.address3;
  r.HomePhone = u.phone;
  r.DataPhone = u.phone;
  r.Comment = index == 0 ? "Sysop of the board" : (u.security == 0 ? "Locked out for abuse" : "");
  r.Security = u.security;
  r.Sex = u.sex == 'M' || u.sex == 'F' ? u.sex : 'U';
  r.BirthDate = u.birth;
  // Days stop at 28 so that the date exists in every month. The years run from 90 to 94, which
  // keeps the first call earlier than the last one, in 96.
  r.FirstDate = Date(1 + Next(28), 1 + Next(12), 90 + Next(5));
  r.LastDateOnline = Date(1 + Next(28), 1 + Next(12), 96);
  r.SubDate = index % 4 == 0 ? Date(31, 12, 97) : "";
  // Each user has a different password, "DEMO" followed by the index, and only its hash goes into
  // the record.
  r.PasswordCrc = PasswordHash(std::string("DEMO") + std::to_string(index));
  r.NumberOfCalls = static_cast<int32_t>(5 + Next(900));
  r.Uploads = static_cast<int32_t>(Next(60));
  r.Downloads = static_cast<int32_t>(Next(400));
  // Derived from the file count at 40 to 339 K a file, so a user without uploads has 0 K, and 10
  // uploads give between 400 and 3390 K.
  r.UploadsK = r.Uploads * static_cast<int32_t>(40 + Next(300));
  r.DownloadsK = r.Downloads * static_cast<int32_t>(40 + Next(300));
  r.TodaysK = static_cast<int32_t>(Next(500));
  r.MessagesPosted = static_cast<uint16_t>(Next(700));
  r.HighestMessageRead = static_cast<int32_t>(1000 + Next(20000));
  // One user has a negative credit so that the demo shows the signed field; the others get a
  // multiple of 10 from 0 to 490.
  r.Credit = index == 6 ? -100 : static_cast<int32_t>(Next(50) * 10);
  r.TimeUsedToday = static_cast<uint16_t>(Next(60));
  r.ScreenLength = 24;
  r.LastPwChange = static_cast<uint8_t>(Next(40));
  r.LastDobCheck = static_cast<uint8_t>(Next(20));
  r.Group = static_cast<uint16_t>(u.security >= 200 ? 1 : 0);
  r.LastMsgArea = static_cast<uint16_t>(1 + Next(20));
  r.LastFileArea = static_cast<uint16_t>(1 + Next(12));
  r.LastFileGroup = 1;
  r.LastMessageGroup = 1;
  // The literal holds five usable characters, the last being a zero byte: indexes 0 to 4 give Z,
  // Z, Y, X and 0, where 0 is the default protocol.
  r.Protocol = "ZZYX\0"[index % 5];
  r.Attributes[1] = true;   // clear screen
  r.Attributes[2] = true;   // pause pages
  r.Attributes[3] = true;   // ANSI graphics
  r.Attributes[6] = index % 3 == 0;  // full-screen editor
  r.Attributes[8] = index % 2 == 0;  // hot keys
  r.Attributes[4] = index == 0;      // never delete the sysop
  Flags(r.FlagsA, static_cast<uint8_t>(index == 0 ? 0xFF : Next(256)));
  // Next(16) sets only the low four bits, so the last four flags of this group stay '-'.
  Flags(r.FlagsB, static_cast<uint8_t>(Next(16)));
  Flags(r.FlagsC, 0);
  Flags(r.FlagsD, index == 0 ? 0x81 : 0);
  r.CombinedScanOnly = index % 5 == 0;
  return r;
}

// Replaces the file's content and reports whether it all went out. The flush is part of the result
// because the stream buffers: a full disk may show only then. A failed open also gives false,
// since writing to a stream in the failed state fails.
bool WriteBytes(const std::string& path, const void* data, size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n)) && out.flush();
}

}  // namespace

// Builds all four files in memory before writing the first. Exit code 2 means wrong usage, 1 a
// failed write, 0 success.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: mkdemo DIRECTORY\n");
    return 2;
  }
  // The directory must already exist, as opening a file for output does not create it.
  std::string dir = std::string(argv[1]) + "/";

  ProgramConfig cfg;
  cfg.LogFile = "TAMLEX.LOG";
  cfg.LogEnabled = true;
  cfg.SysopName = "Alex Morgan";
  cfg.FullEditNames[0] = "Alex Morgan";
  cfg.ConfirmEditNames[0] = "Jane Doe";
  cfg.ListSecurityCeiling = 1000;
  cfg.ShowPasswordLocal = true;
  uint8_t raw[kConfigSize];
  ConfigEncode(cfg, raw);

  // A host configuration of zeros in which just one setting is filled in; the offset must lie
  // below 2048, as the index is not checked.
  std::vector<uint8_t> host(2048, 0);
  host[kHostMinPasswordOffset] = 4;  // the least length of a new password

  std::vector<uint8_t> users;
  int index = 0;
  for (const DemoUser& u : kUsers) {
    // Cleared first because encoding leaves alone the bytes the program does not own; they would
    // otherwise reach the file as leftover stack contents.
    uint8_t rec[kUserRecordSize] = {};
    // The index advances with the table row, so it is also the user's zero-based record position
    // in USERS.BBS.
    UserRecordEncode(MakeUser(u, index++), rec);
    users.insert(users.end(), rec, rec + kUserRecordSize);
  }

  // DOOR.SYS is read by line position, so no line may be dropped or moved. The caller matches the
  // second row of kUsers in name, town, phone and security 200, and the time left agrees in both
  // units: 3600 seconds, 60 minutes.
  const std::string doorSys =
      "COM1:\r\n115200\r\n8\r\n1\r\n115200\r\nY\r\nY\r\nY\r\nY\r\nJANE DOE\r\nBristol\r\n"
      "01179734455\r\n01179734455\r\nDEMO\r\n200\r\n12\r\n01-01-97\r\n3600\r\n60\r\nGR\r\n24\r\n";

  // Stops at the first file that fails; those written before it stay in the directory.
  bool ok = WriteBytes(dir + "Tamlex.CFG", raw, kConfigSize) &&
            WriteBytes(dir + "CONFIG.RA", host.data(), host.size()) &&
            WriteBytes(dir + "USERS.BBS", users.data(), users.size()) &&
            WriteBytes(dir + "DOOR.SYS", doorSys.data(), doorSys.size());
  if (!ok) {
    std::fprintf(stderr, "mkdemo: cannot write into %s\n", argv[1]);
    return 1;
  }
  std::printf("Demo BBS in %s: %zu users\n", argv[1], sizeof kUsers / sizeof kUsers[0]);
  return 0;
}
