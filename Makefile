# Velunara: `make run` builds and starts the program, `make test` builds and
# runs every suite. Both install what a fresh machine lacks first.

BUILD      := build
CMAKE_DIR  := $(BUILD)/cmake
JOBS       ?= $(shell nproc)

.PHONY: all setup build web native run test test-native test-web test-e2e bench clean

all: build

setup:
	@scripts/setup.sh

web: setup
	cd web && npm run build

native: web
	cmake -S native -B $(CMAKE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(CMAKE_DIR) -j $(JOBS)

build: setup web native

run: build
	./$(BUILD)/velunara

test: build test-native test-web test-e2e

test-native:
	cd $(CMAKE_DIR) && ctest --output-on-failure -j $(JOBS)

# The page's layers first (web/.dependency-cruiser.cjs): an import that runs
# back up a layer, or a circle, fails the suite.
test-web:
	cd web && npm run couches && npx vitest run

test-e2e:
	e2e/run.sh

bench: build
	bench/run.sh

clean:
	rm -rf $(BUILD) web/dist
