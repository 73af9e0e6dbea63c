#pragma once
// A file stream opened or created by a UTF-16 name over a POSIX descriptor.

#include <cstdint>
#include <stdexcept>
#include <string>

class EFileStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EFOpenError : public EFileStreamError {
public:
    using EFileStreamError::EFileStreamError;
};
class EFCreateError : public EFileStreamError {
public:
    using EFileStreamError::EFileStreamError;
};
