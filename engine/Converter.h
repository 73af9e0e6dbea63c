#pragma once
// The two passes of every conversion: bytes of an encoding -> JIS code stream -> bytes.

#include "EncodingCodes.h"
#include "MemoryStream.h"

#include <memory>
#include <span>

// Decodes source from its position to its end; the source is left at its end and the
// returned stream, owned by the caller, is positioned at its end.
std::unique_ptr<TMemoryStream> DecodeToJisCodes(TMemoryStream& source, TEncodingCode encoding);
// Encodes the JIS code stream codes from its position to its end into target at its position.
void EncodeJisCodes(TMemoryStream& codes, TMemoryStream& target, TEncodingCode encoding);

struct TCodeMaps;

// The same passes over plain buffers, appending to out; the stream forms above wrap these.
// With maps, a Unicode source's units are read by them, and codes are written as the maps
// carry them (CodeMaps.h); without, by the ten encodings' mapping.
void DecodeBytes(std::span<const std::uint8_t> bytes, TEncodingCode encoding, TJISCBytes& out,
                 const TCodeMaps* maps = nullptr);
void EncodeCodes(std::span<const std::uint8_t> codes, TEncodingCode encoding, TJISCBytes& out,
                 const TCodeMaps* maps = nullptr);
