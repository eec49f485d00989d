// Whether this build runs every operation the way it was first written.
//
// The program's faster means (the snapshot of both tables, the walk that
// checks a loaded graph's links at once, the graph kept from one tree to
// the next, the shortcuts of link storage and removal, the sharing of
// loaded graphs between reads) each have a reference form, written the
// first way, that gives the same results. A build configured with
// ARBO_REFERENCE_PATHS compiles the storage and the application layer a
// second time with every operation routed through those reference forms,
// into the program arbo_reference; the differential session test runs it
// beside arbo and compares everything the two show and store. The program
// itself is built without the routing: kReferencePaths is false there, and
// the branches it guards are discarded at compile time.
#pragma once

namespace db {

#ifdef ARBO_REFERENCE_PATHS
inline constexpr bool kReferencePaths = true;
#else
inline constexpr bool kReferencePaths = false;
#endif

}  // namespace db
