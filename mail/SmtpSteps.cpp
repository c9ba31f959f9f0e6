#include "mail/SmtpSteps.h"

namespace ordalis {

const StepRule StepRules[kStepCount] = {
    {StepGreeting, 0, 300, 220, 402},
    {StepEhlo, 300, 300, 250, 301},
    {StepAuthPlain, 300, 300, 235, 302},
    {StepAuthLogin, 300, 300, 334, 303},
    {StepAuthCramMd5, 300, 300, 334, 304},
    {StepAuthDigestMd5, 300, 300, 334, 305},
    {StepDigestResponse, 300, 300, 334, 306},
    {StepLoginUser, 300, 300, 334, 407},
    {StepLoginPassword, 300, 300, 235, 406},
    {StepMailFrom, 300, 300, 250, 300},
    {StepRcptTo, 300, 300, 250, 309},
    {StepData, 300, 120, 354, 307},
    // No reply is read after a block: the end-of-data line answers for the whole message.
    {StepDataBlock, 180, 0, 0, 415},
    {StepDataEnd, 180, 600, 250, 310},
    {StepQuit, 300, 300, 221, 308},
    {StepStartTls, 300, 300, 220, 413},
};

const StepRule& FindStepRule(std::int32_t step) {
    for (const StepRule& rule : StepRules) {
        if (rule.step == step) {
            return rule;
        }
    }
    return StepRules[0];
}

}  // namespace ordalis
