#include "mail/SmtpSteps.h"

namespace ordalis {

// Every wait of a step is at most a minute: a server that stalls longer is treated as gone,
// so a command-line run never hangs on the mail for long.
const StepRule StepRules[kStepCount] = {
    {StepGreeting, 0, 60, 220, 402},
    {StepEhlo, 60, 60, 250, 301},
    {StepAuthPlain, 60, 60, 235, 302},
    {StepAuthLogin, 60, 60, 334, 303},
    {StepAuthCramMd5, 60, 60, 334, 304},
    {StepAuthDigestMd5, 60, 60, 334, 305},
    {StepDigestResponse, 60, 60, 334, 306},
    {StepLoginUser, 60, 60, 334, 407},
    {StepLoginPassword, 60, 60, 235, 406},
    {StepMailFrom, 60, 60, 250, 300},
    {StepRcptTo, 60, 60, 250, 309},
    {StepData, 60, 60, 354, 307},
    // No reply is read after a block: the end-of-data line answers for the whole message.
    {StepDataBlock, 60, 0, 0, 415},
    {StepDataEnd, 60, 60, 250, 310},
    {StepQuit, 60, 60, 221, 308},
    {StepStartTls, 60, 60, 220, 413},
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
