// One private PostgreSQL cluster for a whole test program: started when a test first asks for
// it, stopped when the program's tests have ended.
#pragma once

#include "tests/support/private_postgres.h"

#include <string>

namespace veq::test {

// The program's cluster; nullptr, with the reason in why_not, when PostgreSQL cannot run here
// (asked again, the same answer: a cluster that failed once is not tried twice).
PrivatePostgres* SharedPrivatePostgres(std::string& why_not);

} // namespace veq::test
