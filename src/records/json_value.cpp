#include "records/json_value.hpp"
