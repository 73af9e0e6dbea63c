#pragma once
// Whole texts and files in any encoding <-> UTF-16 text, through the JIS code stream.

#include <span>
#include <string>
#include <string_view>

#include "EncodingCodes.h"

class TFileStreamW;

TJISCBytes BytesToJisCodes(std::span<const std::uint8_t> bytes, TEncodingCode encoding);
TJISCBytes JisCodesToBytes(std::span<const std::uint8_t> codes, TEncodingCode encoding);
std::u16string ConvertBytesToUnicode(std::span<const std::uint8_t> bytes, TEncodingCode encoding);
TJISCBytes ConvertUnicodeToBytes(std::u16string_view text, TEncodingCode encoding);
// A whole file's bytes as ConvertFileToUnicode reads them: with code 11 a leading FF FE is
// skipped.
std::u16string ConvertFileBytesToUnicode(std::span<const std::uint8_t> bytes,
                                         TEncodingCode encoding);

std::u16string ConvertFileToUnicode(const std::u16string& fileName, TEncodingCode encoding);
std::u16string ReadUnicodeFile(const std::u16string& fileName);
// Replaces the file's content atomically: on failure the old content stays.
void ConvertUnicodeToFile(const std::u16string& fileName, std::u16string_view text,
                          TEncodingCode encoding);
void ConvertUnicodeToStream(std::u16string_view text, TEncodingCode encoding,
                            TFileStreamW& stream);
bool ReadUnicodeBom(TFileStreamW& stream);
