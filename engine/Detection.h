#pragma once
// Guesses a file's encoding: UTF-16 probe, UTF-8 test, then the byte scan.

#include <string>

#include "EncodingCodes.h"

class TFileStreamW;

TEncodingCode DetectFileEncoding(const std::u16string& fileName);
TEncodingCode DetectStreamEncoding(TFileStreamW& stream);
