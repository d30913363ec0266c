// The sealing record (one line of the signer's data, "|" marking display line breaks) and the
// seal history built from records.
#pragma once

#include "src/entity/seal_entity.h"

#include <cstdint>
#include <string>

namespace veq::entity {

// What a sealing record is made of; texts are ANSI (GBK).
struct SealRecordInput {
  std::string organisation;
  std::string department;
  std::string name;
  std::string title;
  std::string reason;
  std::string place;
  std::int32_t seal_function = 1; // 0 server, 1 electronic key, 2 local machine
  std::string bind_scope;         // items each followed by "|"
};

std::string BuildSealRecord(const SealRecordInput& input);
// The record of the entity's current signer data, source and binding scope.
std::string BuildSealRecord(const SealEntity& entity);

// Puts a new entry in front of the history: "<time> - <label><record>|<old history>". The
// time is shown in local time, or as "没有时间记录!" when it is negative (no time known).
std::string PrependHistoryEntry(const std::string& history, std::int64_t time,
                                const std::string& label, const std::string& record);

// The entry for the seal as it was, written before a still valid seal is replaced or found
// invalid: labelled original when there is no history yet, else re-sealed after invalidation
// when Invalid is set, else re-sealed; dated PrevSealTime. PrevSealTime then moves on to
// SealTime.
void PrependPreviousSealEntry(SealEntity& entity);

// The entry written when verification finds the bound part of the document changed.
void PrependInvalidationEntry(SealEntity& entity, std::int64_t time);

// A sealing takes its time: the time of the seal it replaces moves to PrevSealTime (the new
// time itself when there was no earlier sealing), and SealTime becomes the new time.
void StampSealTime(SealEntity& entity, std::int32_t time);

// A sealing, once its digest is taken, settles what it replaced. Replacing a seal that was
// still valid records that seal in the history and marks the entity re-sealed; anything else
// (a first sealing, or sealing over an invalid seal) leaves the history alone and clears the
// mark. Either way the new seal is valid.
void SettleReplacedSeal(SealEntity& entity, bool resealing);

} // namespace veq::entity
