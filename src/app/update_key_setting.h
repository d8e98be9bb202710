#pragma once
// The public key that program updates pushed by a data server must be signed with, for the
// installer's programs: the environment variable CSIU_UPDATE_KEY names a file holding it, either
// the PEM public key that `openssl pkey -pubout` writes for an Ed25519 key or the raw key as 64
// hexadecimal digits. Unset or empty: updates are taken unsigned. Read at each use.
#include <string>

#include "platform/exception.h"

class TRdaClientSocket;

namespace installer {

inline constexpr char kUpdateKeyVariable[] = "CSIU_UPDATE_KEY";

// The variable names a file that cannot be read or that holds no Ed25519 public key; the
// message names the variable, the file and what is wrong.
class EUpdateKeySetting : public Exception {
  public:
    using Exception::Exception;
};

// The key text from the file the variable names; empty when it is unset. Raises
// EUpdateKeySetting.
std::string UpdateKeyText();

// Empty when the variable is unset or usable; otherwise the message. Programs check this at
// start, before a socket is made.
std::string UpdateKeySettingProblem();

// Gives the socket the key (nothing when the variable is unset). Raises EUpdateKeySetting.
void ApplyUpdateKey(TRdaClientSocket& socket);

}  // namespace installer
