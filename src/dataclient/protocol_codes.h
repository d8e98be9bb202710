#pragma once
// The numbers of the data protocol, for both ends: message tokens (byte 0 of every message),
// server-information codes, the codes of coded messages and server exceptions, select options
// and the separator characters inside fields. The client, the reference server and its web
// gateway all take them from here.
namespace rda {

namespace token {
// The dispatcher reads the low seven bits only: a server may set the upper bit.
inline constexpr int kLowBits = 127;
// The highest token a message may carry.
inline constexpr int kHighest = 70;

inline constexpr int kFieldDefs = 1;
inline constexpr int kSelect = 3;
inline constexpr int kEndWait = 4;
inline constexpr int kRows = 5;
inline constexpr int kSqlError = 6;
inline constexpr int kChat = 8;
inline constexpr int kMessageBox = 9;
inline constexpr int kFieldDefsAlt = 10;
inline constexpr int kRowsAlt = 11;
inline constexpr int kBroadcast = 13;
inline constexpr int kMessageBoxAlt = 14;
inline constexpr int kCodedMessage = 15;
inline constexpr int kCodedStream = 16;
inline constexpr int kLogin = 17;
inline constexpr int kReconnectSame = 18;
inline constexpr int kReconnectLogin = 19;
inline constexpr int kBlobNotUpdated = 21;
inline constexpr int kBlobStream = 22;
inline constexpr int kTerminate = 25;
inline constexpr int kSerialisedDataSet = 26;
inline constexpr int kCodedParamList = 28;
inline constexpr int kCodedParamListReply = 30;
inline constexpr int kCursorNotice = 32;
inline constexpr int kNextPacket = 33;
inline constexpr int kReleaseCursor = 34;
inline constexpr int kRefetch = 35;
inline constexpr int kStreamStart = 42;
// A program update: 39 announces it (the client shows its progress window), 38 brings its bytes
// and, from a server that signs, the signature as a second field.
inline constexpr int kClientUpdateData = 38;
inline constexpr int kClientUpdateBegins = 39;
inline constexpr int kProviderBroadcast = 44;
inline constexpr int kAnchorRedirect = 47;
inline constexpr int kServerInfo = 48;
inline constexpr int kCustomObject = 50;
inline constexpr int kReplyText = 52;
inline constexpr int kProviderBroadcasts = 55;
inline constexpr int kReplyTextAlt = 61;
// Three more replies that only end the wait of the request they answer, as kEndWait does.
inline constexpr int kEndWait2 = 62;
inline constexpr int kEndWait3 = 69;
inline constexpr int kEndWait4 = 70;
inline constexpr int kServerException = 64;
}  // namespace token

// The first field of a server-information request (token 48) and of its reply.
namespace server_info {
inline constexpr int kVersion = 6;
inline constexpr int kMetadata = 13;
inline constexpr int kSqlMasks = 14;
// The patch program of program updates, in the list item kPatcherItem.
inline constexpr int kClientPatcher = 15;
inline constexpr char kPatcherItem[] = "Patcher";
inline constexpr int kPing = 19;
}  // namespace server_info

// Codes with a fixed meaning: of coded messages (token 15), coded param lists (tokens 28 and
// 30) and server exceptions (token 64).
namespace coded {
inline constexpr int kKeepAlive = -1;
inline constexpr int kPing = -99999999;
// A server exception about the cookie record: the id is unknown or the login was refused.
inline constexpr int kCookieUnknown = -75016;
inline constexpr int kFileSegment = -75008;
inline constexpr int kRowsAffected = -75007;
// User-list and instant-messaging notices; this client takes no notice of them.
inline constexpr int kMessagingNotices[] = {-75022, -75014, -75013, -75011};
}  // namespace coded

// Fields of a reply with a fixed meaning.
// The result of a login reply (token 17) that lets the client in.
inline constexpr int kLoginAccepted = 1;
// A custom object's result (token 50) whose list holds an error text.
inline constexpr int kCustomObjectError = 2000;
// A blob stream's kind (token 22) whose bytes answer a request as text.
inline constexpr int kBlobAsReplyText = 1;

// Separates the DataBase name from the params text in the fourth field of a select.
inline constexpr char kDataBaseSeparator = '\x05';
// A text holding it carries a param list after its first character (SQL errors), or after
// the separator (the application version of the login message).
inline constexpr char kParamListMarker = '\x02';
// The SQL error text that means "no error".
inline constexpr char kNoErrorText[] = "NULL\x04";

}  // namespace rda

// Select options: the request carries them as an integer, bit i for the i-th option.
enum TRdaSelectSQLOption : unsigned {
    soFetchMemos = 0x1,
    soFetchBlobs = 0x2,
    soPackets = 0x4,
    soFieldProperties = 0x8,
    soCyclopsSQL = 0x10,
    soCompress = 0x20,
    soIgnoreAutoIncrement = 0x40,
    soExecStoredProc = 0x80,
    soFetchBytes = 0x100,
    soDelayed = 0x200,
    soForceChange = 0x400,
    soNoWait = 0x800,
    soForceProviderBlobs = 0x1000,
};
