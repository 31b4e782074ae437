#pragma once
// A period as replies describe it (key, first and last day, label, name).
// The record and its JSON form belong to the tax module; the view records
// include it from here.

#include "records/json.hpp"
#include "tax/period_names.hpp"
