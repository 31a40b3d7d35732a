// Prints the password hash of the password read from standard input, as
// `ServerTallyra --hash-password` does, for the check that a hash made by one platform's build
// is accepted by the other's while the Windows build has no ServerTallyra.exe of its own.

#include "server/service/PasswordHash.h"

#include <iostream>
#include <string>

int main() {
    std::string password;
    std::getline(std::cin, password);
    while (!password.empty() && (password.back() == '\r' || password.back() == '\n'))
        password.pop_back();
    if (password.empty())
        return 2;
    std::cout << tallyra::service::PasswordHash::make(password) << std::endl;
    return 0;
}
