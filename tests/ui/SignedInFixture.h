#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "support/StandInServices.h"
#include "ui/UiTestSupport.h"

namespace vexlo::test::ui
{
// A processor and an account signed in at the stand-in chord service (one per suite, over real
// HTTP), with the process's one VexloApp pointed at it for each test and put back afterwards.
class SignedInFixture : public ::testing::Test, public ProcessorFixture
{
public:
    static void SetUpTestSuite() { services = std::make_unique<StandInServices>(); }
    static void TearDownTestSuite() { services.reset(); }

protected:
    explicit SignedInFixture (juce::String accountEmail)
        : email (std::move (accountEmail))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE (services->isRunning());
        services->reset();

        auto& app = VexloApp::getInstance();
        previousUrl = app.apiClient.baseUrl;
        previousTelemetrySent = app.telemetrySent;
        // The start-up report and pack sync would reach the service in the middle of a test.
        app.telemetrySent = true;
        app.apiClient.baseUrl = services->chordServiceUrl();
        const auto token = services->addAccount (email, 50);
        app.state.apiToken = token;
        app.apiClient.apiToken = token;
        app.state.credits = 50;
    }

    // Lets a request still under way end (the stand-in answers everything held back at once).
    void finishRequests()
    {
        services->release();
        auto& app = VexloApp::getInstance();
        pumpFor ([&] { return !app.isRequestRunning(); }, 5000);
        pump (20); // routes still posted
    }

    void TearDown() override
    {
        finishRequests();
        restoreApp();
    }

    void restoreApp()
    {
        auto& app = VexloApp::getInstance();
        app.apiClient.baseUrl = previousUrl;
        app.telemetrySent = previousTelemetrySent;
        app.state.apiToken = {};
        app.apiClient.apiToken = {};
    }

    inline static std::unique_ptr<StandInServices> services;
    juce::String email;
    juce::String previousUrl;
    bool previousTelemetrySent = false;
};
} // namespace vexlo::test::ui
