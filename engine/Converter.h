#pragma once
// The two passes of every conversion: bytes of an encoding -> JIS code stream -> bytes.

#include <memory>
#include <span>

#include "EncodingCodes.h"
#include "MemoryStream.h"

// Decodes source from its position to its end; the source is left at its end and the
// returned stream, owned by the caller, is positioned at its end.
std::unique_ptr<TMemoryStream> DecodeToJisCodes(TMemoryStream& source, TEncodingCode encoding);
// Encodes the JIS code stream codes from its position to its end into target at its position.
void EncodeJisCodes(TMemoryStream& codes, TMemoryStream& target, TEncodingCode encoding);

// The same passes over plain buffers, appending to out; the stream forms above wrap these.
void DecodeBytes(std::span<const std::uint8_t> bytes, TEncodingCode encoding, TJISCBytes& out);
void EncodeCodes(std::span<const std::uint8_t> codes, TEncodingCode encoding, TJISCBytes& out);
