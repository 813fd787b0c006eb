/*
 * Takes one line from the named file, or from the given stream when the source is "-", and trims
 * it before the empty check, so a line holding only spaces or a carriage return is refused as
 * empty.
 */
#include "ctl/secret_input.h"

#include <fstream>
#include <stdexcept>

namespace ctl {

std::string ReadSecret(const std::string& source, std::istream& in) {
  std::string secret;
  if (source == "-") {
    std::getline(in, secret);
  } else {
    std::ifstream file(source);
    if (!file)
      throw std::runtime_error("cannot read " + source +
                               " (recolta-ctl runs as the service's user: give the secret on "
                               "standard input with - instead)");
    std::getline(file, secret);
  }
  while (!secret.empty() && (secret.back() == '\r' || secret.back() == ' ')) secret.pop_back();
  if (secret.empty()) throw std::runtime_error("the secret is empty");
  return secret;
}

}  // namespace ctl
