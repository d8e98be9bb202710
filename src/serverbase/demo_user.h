#pragma once
// A user who may log in, as both servers take them from their command lines: the data server
// checks logins against its users table, the gateway against its own list.
#include <string>

namespace server {

struct DemoUser {
    std::string name;
    std::string password;
};

}  // namespace server
