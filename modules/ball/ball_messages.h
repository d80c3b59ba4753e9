#pragma once

#include <functional>
#include <string>

// Questions and notices the ball finder raises for the user. The finder runs without a
// user interface of its own: the application installs a handler that shows a dialog.
// Without one the text goes to stderr and the answer is "Yes". The handler may be called
// from whichever thread runs a finder (OpenCV's error redirection is process-wide).
enum class BallMessageButtons { kOk, kYesNo };

// Returns true when the user answered Yes (or OK).
using BallMessageHandler =
    std::function<bool(const std::string& text, const std::string& caption, BallMessageButtons)>;

// Installs the handler (an empty one restores the default); returns the previous one.
BallMessageHandler SetBallMessageHandler(BallMessageHandler handler);
bool ShowBallMessage(const std::string& text, const std::string& caption, BallMessageButtons buttons);

// OpenCV error handler of every finder: asks "BallFinder internal cv error occurred"
// (Yes/No, caption "BallTracker"); 0 for Yes, 1 otherwise. OpenCV 4 throws after calling
// it whatever it returns; the finder catches the error and goes on with its next step.
int BallFinderErrorCallback(int status, const char* functionName, const char* message,
                            const char* fileName, int line, void* userData);
