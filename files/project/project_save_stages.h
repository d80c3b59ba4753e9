#pragma once

#include <functional>

// Named points of a project save ("captured", "written", "replaced") at which a test can
// stop the process, to show that a save cut short never harms the project on disk. No
// observer is set outside tests.
void SetProjectSaveObserver(std::function<void(const char* stage)> observer);
void ProjectSaveStage(const char* stage);
