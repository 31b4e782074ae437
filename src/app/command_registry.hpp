#pragma once
// Placeholder until the dispatcher lands: the registry every module's
// commands.cpp adds its commands to.

namespace moraven::app {

class CommandRegistry {};

}  // namespace moraven::app
