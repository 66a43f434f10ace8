# Front end for the CMake build: `make run`, `make test`, `make fuzz`, `make bench`.
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
ARGS    ?=

PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: all deps build asan tsan run test test-release test-asan test-large test-tsan test-pieces-sweep fuzz bench campaign install uninstall deb test-package clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/release/CMakeCache.txt:
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release

$(BUILD)/asan/CMakeCache.txt:
	cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DZOK_SANITIZE=ON

build: deps $(BUILD)/release/CMakeCache.txt
	cmake --build $(BUILD)/release -j $(JOBS)

asan: deps $(BUILD)/asan/CMakeCache.txt
	cmake --build $(BUILD)/asan -j $(JOBS)

$(BUILD)/tsan/CMakeCache.txt:
	cmake -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=Debug -DZOK_TSAN=ON

tsan: deps $(BUILD)/tsan/CMakeCache.txt
	cmake --build $(BUILD)/tsan -j $(JOBS) --target zok zoksfx

run: build
	./$(BUILD)/release/zok $(ARGS)

test: test-release test-asan

test-release: build
	cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS) -LE 'large|sweep'

# Every test runs under the sanitizers too, except those labelled nosan (too slow there).
test-asan: asan
	cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) -LE 'nosan|large|sweep'

# Files of 2 to 4 GB at every level, with volumes and m: minutes, several GB of disk.
test-large: build
	cd $(BUILD)/release && ctest --output-on-failure -L large

# Every corpus file parsed in pieces on 8 threads against one thread, at every level: minutes.
test-pieces-sweep: build
	cd $(BUILD)/release && ctest --output-on-failure -L sweep

# The tests of the multi-threaded paths (label parallel) under ThreadSanitizer; not part of
# make test, which runs them in the release build.
test-tsan: tsan
	cd $(BUILD)/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		ctest --output-on-failure -j $(JOBS) -L parallel

fuzz: deps
	scripts/fuzz.sh $(FUZZ_SECONDS)

# The recovery record's fault-injection campaign at length (make test runs 3,000 trials).
CAMPAIGN_TRIALS ?= 100000
campaign: build
	cd $(BUILD)/release && ZOK_RECOVERY_TRIALS=$(CAMPAIGN_TRIALS) \
		./tests/test_update --gtest_filter='RecoveryCampaign.*' 2>&1 | grep -v '^ Testing'

bench: deps
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DZOK_BENCH=ON -DZOK_TESTS=OFF
	cmake --build $(BUILD)/bench -j $(JOBS)
	scripts/bench.sh $(BUILD)/bench

# Installs the program, its module files, the man page and the user guide under PREFIX
# (staged under DESTDIR when that is set); uninstall removes what the last install put there.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)/release --prefix "$(PREFIX)"

uninstall:
	@test -f $(BUILD)/release/install_manifest.txt || { echo "nothing installed from $(BUILD)/release"; exit 1; }
	sed 's|^|$(DESTDIR)|' $(BUILD)/release/install_manifest.txt | xargs -r -d '\n' rm -f --
	sed 's|^|$(DESTDIR)|; s|/[^/]*$$||' $(BUILD)/release/install_manifest.txt | sort -u | grep '/zok$$' | \
		xargs -r -d '\n' rmdir --ignore-fail-on-non-empty --

# The Debian package, built without the tests: $(BUILD)/package/zok_<version>_<arch>.deb.
deb: deps
	cmake -S . -B $(BUILD)/package -DCMAKE_BUILD_TYPE=Release -DZOK_TESTS=OFF
	cmake --build $(BUILD)/package -j $(JOBS)
	cd $(BUILD)/package && cpack -G DEB

# Installs the package with dpkg, runs it from PATH and removes it again (as root, by hand;
# not part of make test, which runs on developers' machines).
test-package: deb
	scripts/test-package.sh $(BUILD)/package

clean:
	rm -rf $(BUILD)
