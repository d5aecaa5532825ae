;;; queue-test.el --- From submit to poll  -*- lexical-binding: t -*-

(require 'support)

(defun submit-diagram (id)
  (ozun-md--native-submit id "mermaid" test-diagram "" 60000))

(deftest results-come-in-order-each-with-one-wake-up
  (mapc #'submit-diagram '(3 1 3 2))
  (test-await-wake-ups 4)
  (should (equal test-wake-ups "...."))
  (should (equal (cl-loop repeat 5 collect (car (ozun-md--native-poll))) '(3 1 3 2 nil))))

(deftest only-a-poll-or-a-shutdown-makes-room-in-a-full-queue
  (cl-flet ((should-be-full ()
              (should (equal (should-error (submit-diagram 1))
                             '(error "ozun-md typeset request queue is full")))))
    (dotimes (_ 128) (submit-diagram 1))
    (ozun-md--native-cancel 1)
    (test-await-wake-ups 128)
    (should-be-full)
    (ozun-md--native-poll)
    (submit-diagram 1)
    (should-be-full)
    (ozun-md--native-shutdown)
    (dotimes (_ 128) (submit-diagram 1))
    (should-be-full)))

(deftest cancel-reaches-only-unfinished-requests-with-its-id
  (submit-diagram 1)
  (ozun-md--native-submit 1 "math" test-endless-formula "" 60000)
  (mapc #'submit-diagram '(2 1))
  (test-await-wake-ups 1)
  (dolist (id '(0 -2 99 1)) (should-not (ozun-md--native-cancel id)))
  (let ((results (cl-loop repeat 4 collect (test-next)))
        (picture (test-json "mermaid" test-diagram)))
    (should (equal results
                   `((1 ,picture) (1 ,test-cancelled) (2 ,picture) (1 ,test-cancelled)))))
  (test-svg "math" "x"))

(deftest a-timeout-ends-a-render-and-the-next-is-unaffected
  (let ((before (test-json "math" "x^2")))
    (should (equal (test-failure "math" test-endless-formula nil 30)
                   '("timeout" "Rendering exceeded its time limit")))
    (should (equal (test-json "math" "x^2") before))))

(deftest a-new-channel-replaces-and-closes-the-old
  (let ((old test-pipe))
    (set-process-filter old #'ignore)
    (test-attach)
    (let ((descriptors (test-descriptors)))
      (should (eq (ozun-md--native-channel test-pipe) t))
      (should (= (test-descriptors) descriptors)))
    (submit-diagram 1)
    (test-await-wake-ups 1)
    (should-not (accept-process-output old 0))))
