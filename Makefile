# The two everyday commands: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# In CI every warning is an error.
ifneq ($(CI),)
CMAKE_FLAGS += -DPELRIN_WERROR=ON
endif

.PHONY: run test build configure deps bench clean format format-check demo demo-njb screenshots package

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	$(BUILD_DIR)/src/pelrin

# Pelrin against a virtual player: the store is made once under the build folder and kept between runs, and
# the demo keeps its settings beside it, away from the user's own.
DEMO_DIR = $(BUILD_DIR)/demo
VIRTUAL_PLAYER = $(BUILD_DIR)/testbed/pelrin-virtual-player

demo: build
	@test -f $(DEMO_DIR)/mtp/player.json || $(VIRTUAL_PLAYER) create $(DEMO_DIR)/mtp --mtp --tracks 300 --files 40 --playlists 6 --albums --art
	XDG_CONFIG_HOME=$(abspath $(DEMO_DIR))/config $(VIRTUAL_PLAYER) run $(DEMO_DIR)/mtp -- $(BUILD_DIR)/src/pelrin

demo-njb: build
	@test -f $(DEMO_DIR)/njb3/player.json || $(VIRTUAL_PLAYER) create $(DEMO_DIR)/njb3 --njb3 --tracks 200 --files 30 --playlists 4
	XDG_CONFIG_HOME=$(abspath $(DEMO_DIR))/config $(VIRTUAL_PLAYER) run $(DEMO_DIR)/njb3 -- $(BUILD_DIR)/src/pelrin

# Pictures of every view, the drawer and the preferences window under Xvfb, against a virtual player made
# afresh from a fixed seed.
screenshots: build
	@scripts/screenshots.sh $(BUILD_DIR) $(BUILD_DIR)/screenshots $(BUILD_DIR)/screenshots-demo

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS) --timeout 600

# The Debian package, $(BUILD_DIR)/pelrin_<version>_<architecture>.deb.
package: build
	@cmake --build $(BUILD_DIR) --target package

bench: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target pelrin_benchmarks
	@bench/run-all $(BUILD_DIR)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD_DIR)
