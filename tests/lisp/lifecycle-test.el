;;; lifecycle-test.el --- Stopping, restarting and exiting  -*- lexical-binding: t -*-

(require 'support)

(deftest shutdown-closes-the-channel-even-without-a-worker
  (let ((descriptors (test-descriptors)))
    (dotimes (_ 2)
      (should-not (ozun-md--native-shutdown))
      (should (= (test-descriptors) (1- descriptors))))))

(deftest a-child-process-does-not-inherit-the-channel
  (let ((attached (process-lines "ls" "/proc/self/fd")))
    (ozun-md--native-shutdown)
    (should (equal attached (process-lines "ls" "/proc/self/fd")))))

(deftest shutdown-discards-finished-running-and-queued-work
  (ozun-md--native-submit 1 "math" "x" "" 60000)
  (ozun-md--native-submit 2 "math" test-endless-formula "" 60000)
  (ozun-md--native-submit 3 "math" "y" "" 60000)
  (test-await-wake-ups 1)
  (ozun-md--native-shutdown)
  (should-not (ozun-md--native-poll)))

;; Unloading Pango would crash here, in an Emacs that does not hold on to it itself.
(deftest a-restarted-worker-measures-as-the-first-did
  (should (equal (test-in-new-emacs
                  '(length (delete-dups (cl-loop repeat 3
                                                 collect (test-json "mermaid" test-diagram)
                                                 do (ozun-md--native-shutdown) (test-attach)))))
                 '(0 "1" ""))))

(deftest emacs-exits-during-a-render-with-its-own-status
  (should (equal (test-in-new-emacs
                  '(progn (ozun-md--native-submit 1 "math" "x" "" 60000)
                          (ozun-md--native-submit 2 "math" test-endless-formula "" 60000)
                          (test-next)
                          (kill-emacs 7)))
                 '(7 "" ""))))
