#pragma once

#include "core/ChordModel.h"

#include <memory>

// The status of a generate or modify request; stored in data.json as "statusCode".
enum ChordBankStatus : int
{
    success = 0,
    generationFailed = 1,
    notEnoughCredits = 2,
    notLoggedIn = 3,
    anotherRequestInProgress = 4,
    unexpectedResponse = 5,
    clientTooOld = 6,
    verifyAccount = 7,
    couldNotConnect = 8
};

// The result of a generate or modify request; the kept ones form the chord-bank history.
struct ChordBankResponse
{
    int statusCode = ChordBankStatus::unexpectedResponse;
    std::shared_ptr<vexlo::ChordBank> chords; // statuses 0 and 1 only
    int credits = 0;
    juce::String error;       // a diagnostic, never shown or saved
    juce::String rawResponse; // the service's own text
};
