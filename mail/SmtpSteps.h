#pragma once

#include <cstdint>

namespace ordalis {

// The command steps of an SMTP dialogue; each has one row of rules.
enum SmtpStep : std::int32_t {
    StepGreeting = 0,
    StepEhlo = 1,
    StepAuthPlain = 2,
    StepAuthLogin = 3,
    StepAuthCramMd5 = 4,
    StepAuthDigestMd5 = 5,
    StepDigestResponse = 6,
    StepLoginUser = 7,
    StepLoginPassword = 8,
    StepMailFrom = 9,
    StepRcptTo = 10,
    StepData = 11,
    StepDataBlock = 12,
    StepDataEnd = 13,
    StepQuit = 14,
    StepStartTls = 15,
};

// The bounds and the expected reply of one step. The time-outs bound every wait before a
// write (send) and a read (receive) of the step.
struct StepRule {
    SmtpStep step;
    std::int32_t sendTimeoutSeconds;
    std::int32_t receiveTimeoutSeconds;
    std::int32_t expectedReply;
    std::int32_t errorCode;  // thrown when the reply carries another code
};

inline constexpr int kStepCount = 16;
extern const StepRule StepRules[kStepCount];

// The row of the step; the greeting row for a number outside the table.
const StepRule& FindStepRule(std::int32_t step);

}  // namespace ordalis
